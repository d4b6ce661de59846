#include "engine/TaskParser.h"
#include <gtest/gtest.h>
