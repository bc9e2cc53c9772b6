#include "cmd/root.h"

int main(int argc, char** argv) { return kavro::cmd::Execute(argc, argv); }
