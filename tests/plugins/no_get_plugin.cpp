// Test library that loads fine but exports no GetPlugin.
#include <zublark_plugin.h>

ZUBLARK_EXPORT int NotAPlugin() { return 1; }
