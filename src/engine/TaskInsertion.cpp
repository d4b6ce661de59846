#include "engine/TaskInsertion.h"
