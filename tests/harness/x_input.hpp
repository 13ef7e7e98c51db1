#pragma once
// Real input on the window's X display, made the way a user makes it: XTEST key presses and
// releases at a given pace, pointer moves, clicks and the wheel, reaching the window through the
// X server's own routing (pointer position, focus, what lies on top). WebDriver's actions are
// handed to the web view directly and skip all of that, so every input path is driven here;
// WebDriver only sets up and reads state.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "harness/page.hpp"

namespace pallwyn::test {

class RealInput {
 public:
  // Opens $DISPLAY; attach() must succeed before any other call.
  explicit RealInput(Page& page);
  ~RealInput();
  RealInput(const RealInput&) = delete;
  RealInput& operator=(const RealInput&) = delete;

  // Finds the window "Pallwyn", raises and focuses it, and learns where the page's CSS
  // pixels lie on the screen (the pointer is moved and the page says where it saw it).
  Outcome<void> attach();

  // The centre of the element in page coordinates, scrolled into view first.
  Outcome<std::pair<int, int>> centre_of(const std::string& css);

  // The pointer to a point of the page, or away from the window (a screen corner).
  void move(int x, int y);
  void move_away();
  // Presses and releases (button 1 left, 2 middle, 3 right).
  void button(int button, bool down);
  void click(int button = 1);
  Outcome<void> click_element(const std::string& css, int button = 1);
  // Two left clicks at the centre of the element, as a double click opens a tree's row.
  Outcome<void> double_click_element(const std::string& css);
  // Wheel steps at the pointer: positive scrolls down, negative up.
  void wheel(int steps);

  // A chord in xdotool's spelling ("ctrl+a", "Return", "shift+Tab"), pressed in order and
  // released in reverse.
  void key(std::string_view chord);
  // Each character pressed and released in turn, one every `per_key` (half held, half after
  // the release); "\n" is Return. Answers once the last key is out.
  void type(std::string_view utf8, std::chrono::milliseconds per_key);

  // Where page point (x, y) is on the root window.
  std::pair<int, int> on_screen(int x, int y) const { return {x + dx_, y + dy_}; }

 private:
  struct Display;
  void press_keysym(unsigned long keysym, bool down);
  void flush();

  Page& page_;
  std::unique_ptr<Display> display_;
  int dx_ = 0, dy_ = 0;  // page → root window
};

// Puts the pointer of $DISPLAY in the screen's bottom right corner, outside the window.
void park_pointer();

}  // namespace pallwyn::test
