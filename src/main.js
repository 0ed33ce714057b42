const { invoke } = window.mirvo.core;
invoke("is_logged_in", {}).then(
  (v) => { document.getElementById("status").textContent = "is_logged_in: " + v; },
  (e) => { document.getElementById("status").textContent = String(e); });
