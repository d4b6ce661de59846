#include "engine/TaskInsertion.h"
#include <gtest/gtest.h>
