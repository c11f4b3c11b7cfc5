# The message catalogue: the accessors and every language's compiled messages are generated
# from the message files in app/l10n/messages/ and built into the app library.
set(l10n_languages de en es fr hi ja ko pt tr zh)
set(l10n_out "${CORVANE_GENERATED_DIR}/app/l10n/generated")
set(l10n_outputs "${l10n_out}/app_localizations.h" "${l10n_out}/app_localizations.cpp")
foreach(language ${l10n_languages})
  list(APPEND l10n_outputs "${l10n_out}/app_localizations_${language}.cpp")
endforeach()
file(GLOB l10n_messages CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/app/l10n/messages/*.json")
add_custom_command(
  OUTPUT ${l10n_outputs}
  COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tools/l10n_gen.py"
          "${PROJECT_SOURCE_DIR}/app/l10n/messages" "${CORVANE_GENERATED_DIR}"
  DEPENDS ${l10n_messages} "${PROJECT_SOURCE_DIR}/tools/l10n_gen.py"
  COMMENT "Generating the message catalogue from app/l10n/messages"
  VERBATIM)
add_custom_target(corvane_l10n_generated DEPENDS ${l10n_outputs})
target_sources(corvane_app PRIVATE ${l10n_outputs})
# Each language's tables use the same names, so they are not compiled together as one unit.
set_source_files_properties(${l10n_outputs} PROPERTIES SKIP_AUTOMOC ON GENERATED ON
  SKIP_UNITY_BUILD_INCLUSION ON)
add_dependencies(corvane_app corvane_l10n_generated)
