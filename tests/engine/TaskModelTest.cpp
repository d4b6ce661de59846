#include "engine/TaskModel.h"
#include <gtest/gtest.h>
