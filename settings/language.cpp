/*
 * Holds the process-wide dialog language, Chinese until it is changed.
 */
#include "settings/language.h"

ulvek::Language g_language = ulvek::kChinese;
