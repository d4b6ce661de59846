#include "platform/CloudStorage.h"
