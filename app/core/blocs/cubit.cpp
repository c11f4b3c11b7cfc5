#include "app/core/blocs/cubit.h"
