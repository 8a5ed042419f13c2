/*
 * Hands the arguments after the program name to run_programmer and returns its exit status.
 */
#include <iostream>

#include "usbip/programmer_command.h"

int main(int argc, char** argv) {
  return updater::usbip::run_programmer(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
