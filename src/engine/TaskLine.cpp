#include "engine/TaskLine.h"
