# The fuzz targets: one source per data loader (<name>_fuzz.cpp, registering
# the target "<name>", whose seeds are corpus/<name>/) and the libraries it
# reads with. fuzz/CMakeLists.txt builds a libFuzzer binary of each
# (AMBLE_FUZZ=ON); tests/fuzz/ links them all into the corpus replayer.
set(AMBLE_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(AMBLE_FUZZ_TARGETS
  json_file value_json data_asset scene_file
  animation_clip animator_controller
  key_value_store audio_clip scenario flowchart
  material texture render_texture font)

set(AMBLE_FUZZ_LIBS_json_file platform_resources)
set(AMBLE_FUZZ_LIBS_value_json platform_resources)
set(AMBLE_FUZZ_LIBS_data_asset platform_resources)
set(AMBLE_FUZZ_LIBS_scene_file platform_scene)
set(AMBLE_FUZZ_LIBS_animation_clip platform_anim)
set(AMBLE_FUZZ_LIBS_animator_controller platform_anim)
set(AMBLE_FUZZ_LIBS_key_value_store platform_store)
set(AMBLE_FUZZ_LIBS_audio_clip platform_audio)
set(AMBLE_FUZZ_LIBS_scenario amble_app_support)
set(AMBLE_FUZZ_LIBS_flowchart platform_flowchart)
set(AMBLE_FUZZ_LIBS_material platform_render platform_resources)
set(AMBLE_FUZZ_LIBS_texture platform_render)
set(AMBLE_FUZZ_LIBS_render_texture platform_render platform_resources)
set(AMBLE_FUZZ_LIBS_font platform_ui)

# Targets whose inputs are JSON get the JSON dictionary when fuzzed.
set(AMBLE_FUZZ_JSON_TARGETS
  json_file value_json data_asset scene_file animation_clip animator_controller flowchart material render_texture)
