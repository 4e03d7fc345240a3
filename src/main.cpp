/*
 * Program entry: passes the arguments to velq::run and returns its exit status.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { return velq::run(argc, argv); }
