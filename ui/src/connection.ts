// The code a command rejects with when its request or its answer was lost on
// the way (the browser's own words never reach a screen). Its text is
// `err.offline`.
export const CONNECTION_LOST = 'offline'
