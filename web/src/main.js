'use strict';
// The workbench arrives view by view; until then the shell says so plainly.
(function init() {
  const view = document.getElementById('view');
  view.innerHTML = '<div class="empty"><h2>工作台正在搭建</h2><p>任务、笔记、工具箱等视图将陆续加入。</p></div>';
})();
