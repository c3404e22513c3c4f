import QtQuick

// Below the chat rows: room so the floating button never covers the last row.
Item { width: 1; height: 88 }
