/*
 * Binds a dump part to its link's data and dump state.
 */
#include "dump/DumpPart.h"

DumpPart::DumpPart(ModuleLink& link) : m_link(link), m_data(link.Data()), m_state(link.GetDumpState()) {}
