#pragma once
// Note PDF export. The direct HTML-to-PDF step does not exist on Linux: users print to PDF.
#include <filesystem>
#include <string_view>

#include "app/app.hpp"
#include "lib/error.hpp"

namespace pallwyn::pdf {

// Always fails on this platform, touching nothing.
VoidResult direct_pdf_step(std::string_view html, const std::filesystem::path& path);

// The note_pdf command: a blank path is refused, anything else goes to the direct step.
VoidResult note_pdf(std::string_view html, std::string_view path);

// The hidden self-test: runs the direct step on a fixed page, writes "<path>.log" and ends
// the application with 0 on success, 1 on failure.
void run_selftest(const AppHandle& app, const std::filesystem::path& output);

}  // namespace pallwyn::pdf
