#pragma once
// Threads of the toolkit's own that the UI thread waits on as it paints.
//
// Qt's raster engine spreads a large fill, blend or conversion (a played
// frame put on the window through a clip that is not one rectangle, a
// panel's background) over the threads of Qt's global pool and waits until
// every part is done; each window paint also waits for the X server's answer
// to a sync, read by the connection's own reader thread ("QXcbEventQueue")
// whenever it is the one reading. Both kinds begin at the ordinary nice value
// whatever the UI thread runs at, so beside a CPU hog of the application's
// session the raised UI thread stood in those waits for as long as the
// hog kept them from a core.

namespace pivra::gui {

// The threads Qt's global pool keeps for the raster engine: kept from then
// on, never ended when idle, so that each stays raised.
inline constexpr int kToolkitPoolThreads = 4;

// Asks for the threads above to be raised as base::raise_current_thread
// raises its caller, with any other thread still named as the caller (one
// the toolkit started that has not yet named itself); returns at once. On
// the UI thread, once the App is up and before its first paint (a pool
// thread started before it may serve paints until it ends by itself).
void raise_toolkit_threads();

}  // namespace pivra::gui
