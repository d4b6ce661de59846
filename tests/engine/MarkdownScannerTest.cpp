#include "engine/MarkdownScanner.h"
#include <gtest/gtest.h>
