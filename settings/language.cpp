#include "settings/language.h"

int g_language = ulvek::kChinese;
