# The website layer of the `site` library: the embedded templates, the template functions and the
# output plan. Included by src/main/CMakeLists.txt before add_library(site).

include(${PROJECT_SOURCE_DIR}/cmake/embed_templates.cmake)

# Every file under templates/ that the program carries; src/main/templates.cpp gives their order.
set(SITE_TEMPLATE_FILES
    macros.html base.html index.html programme.html serie_index.html episode_index.html page.html
    serie.html episode.html single_episode.html single_serie.html last_series.html
    last_episodes.html style.css img/download.svg img/earth.svg img/play.svg img/plus.svg
    img/rss.svg img/share.svg script/main)
site_embed_templates(SITE_EMBEDDED_SOURCES ${SITE_TEMPLATE_FILES})

list(APPEND SITE_SOURCES templates.cpp ${SITE_EMBEDDED_SOURCES})
list(APPEND SITE_SOURCES template_functions.cpp output_plan.cpp)

# What `site` links besides its own dependencies.
set(SITE_LINK_LIBS tmpl tavu_helpers util)
