// The browse holders run against the same real native library, test plug-ins and temporary
// database as the plug-in client's own tests; this program builds that support in too.
#include "tests/app/plugins/plugin_test_support.cpp"
