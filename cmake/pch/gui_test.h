#pragma once
// Precompiled for the widget test programs: the widget set and googletest.
#include "widgets.h"

#include <gtest/gtest.h>
