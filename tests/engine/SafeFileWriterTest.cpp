#include "engine/SafeFileWriter.h"
#include <gtest/gtest.h>
