#include "engine/MarkdownScanner.h"
