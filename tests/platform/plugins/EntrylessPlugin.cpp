// SPDX-License-Identifier: Apache-2.0
// A library in a plugin's place that lacks the entry point the instrumentor asks for.
extern "C" int zorva_test_not_an_instrumentation_entry() {
    return 0;
}
