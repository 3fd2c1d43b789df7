# The layer check must pass on the real source tree and stop on a file that
# includes a layer above its own or beside it, or a header internal to
# another folder. Run by ctest:
#   cmake -DCHECK=<check_layers.cmake> -DSOURCE_ROOT=<src> -DWORK=<scratch> -P layer_check_test.cmake
cmake_minimum_required(VERSION 3.20)

function(_run root expect_failure expected_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${root} -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_failure AND rc EQUAL 0)
    message(FATAL_ERROR "the layer check accepted ${root}")
  endif()
  if(NOT expect_failure AND NOT rc EQUAL 0)
    message(FATAL_ERROR "the layer check rejected ${root}:\n${err}")
  endif()
  if(expected_text)
    string(FIND "${err}" "${expected_text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the layer check did not name \"${expected_text}\":\n${err}")
    endif()
  endif()
endfunction()

_run(${SOURCE_ROOT} FALSE "")

# A small tree per case: one file with one include line.
set(cases
  "scanner/walker.cpp|presentation/formatting.hpp|FAIL"
  "processors/report.cpp|presentation/formatting.hpp|FAIL"
  "text/utf8.hpp|models.hpp|FAIL"
  "models.hpp|detectors/pdf.hpp|FAIL"
  "cli/main.cpp|ui/main_window.hpp|FAIL"
  "ui/main.cpp|cli/cli_app.hpp|FAIL"
  "presentation/report.cpp|application/write_run.hpp|FAIL"
  "platform/mupdf/pdf_render.cpp|detectors/pdf.hpp|FAIL"
  "platform/qpdf/pdf_writer.cpp|platform/mupdf/internal/mupdf_context.hpp|FAIL"
  "processors/output_writer.cpp|platform/qpdf/internal/qpdf_input.hpp|FAIL"
  "platform/mupdf_extra/page.cpp|platform/mupdf/internal/mupdf_context.hpp|FAIL"
  "platform/regex.cpp|text/utf8.hpp|PASS"
  "detectors/pdf.cpp|naming/evidence_number.hpp|PASS"
  "presentation/report.cpp|processors/output_writer.hpp|PASS"
  "ui/main.cpp|presentation/formatting.hpp|PASS"
  "cli/prepare.cpp|application/write_run.hpp|PASS"
  "cli/main.cpp|cli_app.hpp|PASS"
  "scanner/walker.cpp|config.hpp|PASS"
  "platform/mupdf/pdf_render.cpp|platform/mupdf/internal/mupdf_context.hpp|PASS"
  "platform/mupdf/internal/pdf_text_trace.hpp|platform/mupdf/internal/mupdf_context.hpp|PASS"
  "processors/output_writer.cpp|platform/qpdf/pdf_writer.hpp|PASS"
)
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 header)
  list(GET parts 2 verdict)
  set(root ${WORK}/case_${index})
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/${file} "#include \"${header}\"\n")
  if(verdict STREQUAL "FAIL")
    _run(${root} TRUE "${file}")
  else()
    _run(${root} FALSE "")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
file(REMOVE_RECURSE ${WORK})
