# The browser build's page: index.html with the game's module, its worker
# threads and the packed content/ (and the font the interface draws with).
set(web ${PROJECT_SOURCE_DIR}/web)
set(font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
set_target_properties(ambletown PROPERTIES OUTPUT_NAME index SUFFIX ".html" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(ambletown PRIVATE
  "SHELL:--shell-file ${web}/shell.html"
  "SHELL:--pre-js ${web}/pre.js"
  "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/content@/content"
  "SHELL:--preload-file ${font}@${font}"
  -lidbfs.js
  -sFORCE_FILESYSTEM=1
  -sMINIFY_HTML=0
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=268435456
  # Every thread the game starts comes from this pool: a thread made while
  # the main thread waits could not start.
  -sPTHREAD_POOL_SIZE=16
  -sEXIT_RUNTIME=1
  -sEXPORTED_RUNTIME_METHODS=FS
  -sMIN_WEBGL_VERSION=2
  -sMAX_WEBGL_VERSION=2)
# Content and the page are read at link time: changing them relinks.
file(GLOB_RECURSE web_content CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/content/*)
set_property(TARGET ambletown APPEND PROPERTY LINK_DEPENDS ${web}/shell.html ${web}/pre.js ${web_content})
# The scenarios the browser test plays, beside the content.
target_link_options(ambletown PRIVATE
  "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/tests/app/data@/tests/app"
  "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/tests/web/data@/tests/web")
