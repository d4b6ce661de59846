#include "engine/TaskList.h"
