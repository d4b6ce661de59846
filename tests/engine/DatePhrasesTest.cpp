#include "engine/DatePhrases.h"
#include <gtest/gtest.h>
