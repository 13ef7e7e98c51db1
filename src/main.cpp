#include "program/run.hpp"

int main(int argc, char** argv) { return pallwyn::run(argc, argv); }
