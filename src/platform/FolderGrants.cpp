#include "platform/FolderGrants.h"
