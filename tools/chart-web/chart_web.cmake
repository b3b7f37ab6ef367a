# The browser charting library of the HTML charts, fetched with `npm ci` at
# the version package-lock.json pins and compiled into the tool together
# with the page's own script and style. Without npm, or without network,
# the tool is still built; its HTML charts then refuse with a message.
set(TARVEL_CHART_WEB_SOURCE ${CMAKE_CURRENT_LIST_DIR})
set(TARVEL_CHART_WEB_DIR ${PROJECT_BINARY_DIR}/chart-web)
set(TARVEL_CHART_LIBRARY_JS
    ${TARVEL_CHART_WEB_DIR}/node_modules/lightweight-charts/dist/lightweight-charts.standalone.production.js)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${TARVEL_CHART_WEB_SOURCE}/package.json ${TARVEL_CHART_WEB_SOURCE}/package-lock.json)

file(SHA256 ${TARVEL_CHART_WEB_SOURCE}/package-lock.json lock_hash)
set(installed_stamp ${TARVEL_CHART_WEB_DIR}/installed-lock.sha256)
set(installed_hash "")
if(EXISTS ${installed_stamp})
  file(READ ${installed_stamp} installed_hash)
endif()
if(NOT EXISTS ${TARVEL_CHART_LIBRARY_JS} OR NOT installed_hash STREQUAL lock_hash)
  find_program(TARVEL_NPM npm)
  if(TARVEL_NPM)
    file(MAKE_DIRECTORY ${TARVEL_CHART_WEB_DIR})
    file(COPY ${TARVEL_CHART_WEB_SOURCE}/package.json ${TARVEL_CHART_WEB_SOURCE}/package-lock.json
         DESTINATION ${TARVEL_CHART_WEB_DIR})
    message(STATUS "Fetching the chart library: npm ci in ${TARVEL_CHART_WEB_DIR}")
    execute_process(COMMAND ${TARVEL_NPM} ci --no-audit --no-fund --ignore-scripts --loglevel=error
                    WORKING_DIRECTORY ${TARVEL_CHART_WEB_DIR} RESULT_VARIABLE npm_result)
    if(npm_result EQUAL 0 AND EXISTS ${TARVEL_CHART_LIBRARY_JS})
      file(WRITE ${installed_stamp} "${lock_hash}")
    else()
      message(WARNING "npm ci failed (${npm_result}): tarvel chart -o FILE.html will refuse; SVG charts work")
      file(REMOVE ${TARVEL_CHART_LIBRARY_JS})
    endif()
  else()
    message(WARNING "npm not found: tarvel chart -o FILE.html will refuse; SVG charts work (install npm)")
  endif()
endif()

set(TARVEL_CHART_WEB_GENERATED "")
foreach(item "${TARVEL_CHART_LIBRARY_JS};kChartLibraryScript;chart_library"
             "${TARVEL_CHART_WEB_SOURCE}/chart_page.js;kChartPageScript;chart_page_js"
             "${TARVEL_CHART_WEB_SOURCE}/chart_page.css;kChartPageStyle;chart_page_css"
             "${TARVEL_CHART_WEB_SOURCE}/levels_page.js;kLevelsPageScript;levels_page_js"
             "${TARVEL_CHART_WEB_SOURCE}/levels_page.css;kLevelsPageStyle;levels_page_css"
             # The study report's plots: uPlot, and the report page's own script and style.
             "${TARVEL_CHART_WEB_DIR}/node_modules/uplot/dist/uPlot.iife.min.js;kStudyPlotScript;uplot_js"
             "${TARVEL_CHART_WEB_DIR}/node_modules/uplot/dist/uPlot.min.css;kStudyPlotStyle;uplot_css"
             "${TARVEL_CHART_WEB_SOURCE}/study_report.js;kStudyReportScript;study_report_js"
             "${TARVEL_CHART_WEB_SOURCE}/study_report.css;kStudyReportStyle;study_report_css")
  list(GET item 0 input)
  list(GET item 1 symbol)
  list(GET item 2 stem)
  set(output ${TARVEL_CHART_WEB_DIR}/${stem}_data.cpp)
  set(depends ${TARVEL_CHART_WEB_SOURCE}/embed_file.cmake)
  if(EXISTS ${input})
    list(APPEND depends ${input})
  endif()
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
                             -P ${TARVEL_CHART_WEB_SOURCE}/embed_file.cmake
                     DEPENDS ${depends} VERBATIM)
  list(APPEND TARVEL_CHART_WEB_GENERATED ${output})
endforeach()
