#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
