#include "engine/RecurrenceRule.h"
#include <gtest/gtest.h>
