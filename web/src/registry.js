'use strict';
// Feature files fill these; the shell dispatches through them.
const VIEW_FN = {};     // view key -> () => HTML of the view body
const VIEW_AFTER = {};  // view key -> () => work after the body is in place
const ACT = {};         // data-act name -> (element, event)
const CHANGE = {};      // data-change name, id or class -> (element, event)
const INPUT = {};       // id or class -> (element, event)
const ENTER = {};       // id of a field -> (element, event): Enter confirms
