/*
 * Gives a loader registry the shared WebAssembly engine and one loading function for each of five
 * plug-in kinds. PluginManager later picks the function by kind and calls it with that engine.
 */
#include "native/api/plugin/adapters/chart_provider/chart_provider.h"
#include "native/api/plugin/adapters/content_importer/content_importer.h"
#include "native/api/plugin/adapters/content_resolver/content_resolver.h"
#include "native/api/plugin/adapters/lyrics_provider/lyrics_provider.h"
#include "native/api/plugin/adapters/search_suggestions/search_suggestions.h"
#include "native/api/plugin/registrar.h"
#include "native/wasm/engine.h"

namespace corvane::native::plugin {

void register_builtin_loaders(LoaderRegistry& registry) {
  // The manager passes this engine to whichever loader it calls, so it has to be set before the
  // first plug-in is loaded.
  registry.set_engine(wasm::Engine::shared());
  // A fresh registry has none of these, so registering cannot be refused.
  (void)registry.register_loader(PluginType::ContentResolver, load_content_resolver_plugin);
  (void)registry.register_loader(PluginType::ChartProvider, load_chart_provider_plugin);
  (void)registry.register_loader(PluginType::LyricsProvider, load_lyrics_provider_plugin);
  (void)registry.register_loader(PluginType::SearchSuggestionProvider,
                                 load_search_suggestion_plugin);
  (void)registry.register_loader(PluginType::ContentImporter, load_content_importer_plugin);
}

}  // namespace corvane::native::plugin
