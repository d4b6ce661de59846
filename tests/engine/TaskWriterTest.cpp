#include "engine/TaskWriter.h"
#include <gtest/gtest.h>
