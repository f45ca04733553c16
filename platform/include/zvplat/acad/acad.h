// Everything of the CAD host's programming interface that a plug-in uses.
#pragma once
#include "zvplat/acad/acad_types.h"
#include "zvplat/acad/acad_geometry.h"
#include "zvplat/acad/acad_database.h"
#include "zvplat/acad/acad_editor.h"
#include "zvplat/acad/acad_docman.h"
#include "zvplat/acad/acad_gs.h"
#include "zvplat/acad/acad_app.h"
