#include "engine/TaskLine.h"
#include <gtest/gtest.h>
