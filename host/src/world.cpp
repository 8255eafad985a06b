#include "varnu_host/world.h"
