#include "engine/TaskDragPayload.h"
