# The report's sources (korvalith-cli report): reading --log lines, summing
# them up in bounded memory, and the terminal, JSON and HTML forms. The tool
# builds them, and so does the fuzz build.
set(KORVALITH_REPORT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/figure_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hour_counts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_line_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_to_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quantile_histogram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recent_failures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_kind.cpp
  ${CMAKE_CURRENT_LIST_DIR}/svg_charts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_report.cpp
)
