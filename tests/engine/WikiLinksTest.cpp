#include "engine/WikiLinks.h"
#include <gtest/gtest.h>
