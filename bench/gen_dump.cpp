// gen_dump SHAPE BYTES [SEED]: writes a dump of about BYTES bytes to standard
// output; shapes: clean, faulty, one-line, crlf, mixed, random, ffff-data, signed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dump_generator.h"

int main(int argc, char** argv) {
    dumpgen::dump_plan plan;
    if (argc < 3 || argc > 4 || !dumpgen::parse_shape(argv[1], plan.kind)) {
        std::fputs("usage: gen_dump clean|faulty|one-line|crlf|mixed|random|ffff-data|signed BYTES [SEED]\n", stderr);
        return 2;
    }
    plan.bytes = std::strtoull(argv[2], nullptr, 10);
    if (argc == 4)
        plan.seed = std::strtoull(argv[3], nullptr, 10);
    if (plan.kind == dumpgen::shape::random) {
        std::string dump;
        dumpgen::generate(plan, dump);
        std::fwrite(dump.data(), 1, dump.size(), stdout);
        std::fprintf(stderr, "offset %X\n", static_cast<unsigned>(plan.offset));
    } else {
        dumpgen::generate_to(plan, stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
