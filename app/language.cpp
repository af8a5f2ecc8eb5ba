/*
 * Defines the language shared across the program, Chinese until something assigns another.
 */
#include "app/language.h"

int g_language = ulvek::kChinese;
