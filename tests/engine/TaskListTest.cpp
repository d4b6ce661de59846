#include "engine/TaskList.h"
#include <gtest/gtest.h>
