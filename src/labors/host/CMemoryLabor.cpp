// CMemoryLabor: construction and release of the memory reader.
#include "labors/host/CMemoryLabor.h"

CMemoryLabor::CMemoryLabor() : CLaborPlaceholder("4.4", 1, 0), m_pclMemInfo(new CMM_MEM_Info()) {}

CMemoryLabor::~CMemoryLabor() { delete m_pclMemInfo; }
