#include "engine/TaskDragPayload.h"
#include <gtest/gtest.h>
