#pragma once
// Precompiled for the test programs without widgets: the core set and googletest.
#include "core.h"

#include <gtest/gtest.h>
