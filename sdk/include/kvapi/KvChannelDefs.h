#pragma once
// Constants shared by the channel facades.

// Detach flags.
inline constexpr int KVAPI_INSTANT_DETACH = 1;  // stop at once, dropping what the FIFO holds
inline constexpr int KVAPI_WAIT_UNTIL_SENT = 2; // outputs: let the FIFO drain first

// Receive control.
inline constexpr int KVAPI_RXCTRL_IDLE = 0;
inline constexpr int KVAPI_RXCTRL_RCV = 1;

// Transmit control.
inline constexpr int KVAPI_TXCTRL_IDLE = 1;
inline constexpr int KVAPI_TXCTRL_HOLD = 2;
inline constexpr int KVAPI_TXCTRL_SEND = 3;
